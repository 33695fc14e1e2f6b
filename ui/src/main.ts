import './styles/global.css'
import { startFrontEnd } from './shell/start'

void startFrontEnd()
