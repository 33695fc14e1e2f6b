import './styles/global.css'
import { startFrontEnd } from './app/start'

void startFrontEnd()
